// The image rules of a client release executable: a native x64 PE32+ program, not a DLL, and
// not a launcher build.
#pragma once

#include "portable/core/error.h"
#include "portable/core/random_access_reader.h"

namespace qolu {

// Parses the image and applies the rules in order. The error is the PE reader's for an image it
// cannot make sense of, else the first broken rule's message: "需要 x64 Windows 客户端",
// "升级文件必须为可执行程序", "需要 PE32+ 可执行文件" or
// "升级文件必须为原生业务程序，不能是启动器". Reads the headers, the section table and the writable
// data section only.
[[nodiscard]] Status inspectClientImage(RandomAccessReader& reader);

}  // namespace qolu
