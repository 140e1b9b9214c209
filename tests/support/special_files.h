// What a neighbour of the library may leave in its way, made for a test:
// file-system objects that are no regular files (POSIX), a mutex of the
// library's kind made by someone else (Windows), and a child made by fork
// (POSIX). Each says false or null where its platform has no such thing.
#pragma once

#include <string>

namespace kelm::test {

enum class SpecialFile { Fifo, NullDevice, ZeroDevice };

// Makes one at the path: a FIFO, or a character device node like /dev/null
// or /dev/zero (which needs root). False where it cannot be made.
bool MakeSpecialFile(SpecialFile kind, const std::u16string &path);
// Removes whatever is at the path that is not a folder.
void RemoveSpecialFile(const std::u16string &path);

// A second name for an existing file (a hard link): the file lives on under
// it when its first name is deleted. False where it cannot be made.
bool MakeHardLink(const std::u16string &existing, const std::u16string &link);

// A mutex of that name made before the library's, with the security
// descriptor of the SDDL text (null: a null DACL, open to everyone). Null
// when it could not be made, or already existed, or on POSIX.
void *MakeForeignMutex(const std::u16string &name, const wchar_t *sddl);
void CloseForeignMutex(void *mutex);

// Another account of the machine (nobody), for links and folders made in
// its name.
constexpr int kOtherAccount = 65534;

// A symbolic link at linkPath to target, owned by the account (which needs
// root). The Windows build makes it only under Wine, as a link of the Unix
// side (Wine offers no way of its own): Wine shows a link to a folder as a
// reparse point, with the owner of the folder it names, and a link to a
// file as that file. False where it cannot be made.
bool MakeLinkOwnedBy(const std::u16string &target, const std::u16string &linkPath, int account);
// Removes a link that MakeLinkOwnedBy made (Wine cannot remove one to a
// folder by its own means).
void RemoveLink(const std::u16string &linkPath);
// Gives the file or folder to the account and sets its mode bits (the same
// means and limits). False where that cannot be done.
bool GiveTo(const std::u16string &path, int account, unsigned mode);

// Gives the file or folder to a group (by its number: it needs no name) and
// sets its mode bits (setgid included), which needs root; the group a file
// belongs to. False and -1 where the platform has no such thing (Windows).
bool GiveToGroup(const std::u16string &path, int group, unsigned mode);
int GroupOf(const std::u16string &path);

// Sets a variable of this process's environment; null removes it.
void SetEnvironment(const char *name, const char *value);

// Runs fn(arg) in a child made by fork and returns its exit code; -2 when it
// was still running after timeoutMs (it is killed), -1 when it could not be
// started or ended by a signal, or on Windows.
bool CanFork();
int RunInForkedChild(int (*fn)(void *), void *arg, int timeoutMs);
// The same as another account (nobody), which needs root: -3 without it.
int RunAsAnotherAccount(int (*fn)(void *), void *arg, int timeoutMs);

}  // namespace kelm::test
