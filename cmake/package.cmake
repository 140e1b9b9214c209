# The release packages: see ./run package.
