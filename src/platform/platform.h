// The one interface to the operating system. Each facility has its own header;
// src/platform/win32/ and src/platform/posix/ implement all of them, and the
// build picks one side. Nothing outside src/platform/ tests the platform.
#pragma once

#include "platform/absolute_path.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fail_points.h"
#include "platform/file_probe.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/ini.h"
#include "platform/insert_format.h"
#include "platform/lock.h"
#include "platform/modules.h"
#include "platform/program_output.h"
#include "platform/registry.h"
#include "platform/strings.h"
