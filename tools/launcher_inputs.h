// What a launcher built with a configuration document and a seed executable reports at every
// start, judged before the launcher is built, with the launcher's own checks and messages.
#pragma once

#include <string>
#include <string_view>

#include "portable/core/error.h"

namespace qolu::publish {

// No error when the launcher accepts the document and can install the seed; otherwise the
// message of its error box: the decoder's or Validate's text, "客户端更新通道无效", or
// "无法在本机应用数据目录准备客户端：%w" with the seed's "下载长度不符" or Verify message.
// Conditions of the user's machine (the application-data folder) are not judged here.
[[nodiscard]] Status launcherStartReport(std::string_view configText, const std::string& seedPath);

}  // namespace qolu::publish
