// The one interface to the operating system. Each facility has its own header;
// src/platform/win32/ and src/platform/posix/ implement all of them, and the
// build picks one side. Nothing outside src/platform/ tests the platform.
#pragma once

#include "platform/guard.h"
#include "platform/modules.h"
