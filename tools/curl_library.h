// libcurl, loaded when check --url first needs it instead of linked: the kit's Linux tool then
// starts on a system without libcurl for every other command, and check --url says what to
// install. The functions are those of libcurl's own header, called through these pointers.
#pragma once

#include <curl/curl.h>

#include "portable/core/error.h"

namespace qolu::publish {

struct CurlLibrary {
  CURLcode (*GlobalInit)(long flags) = nullptr;
  CURL* (*EasyInit)() = nullptr;
  CURLcode (*EasySetopt)(CURL* easy, CURLoption option, ...) = nullptr;
  CURLcode (*EasyGetinfo)(CURL* easy, CURLINFO info, ...) = nullptr;
  void (*EasyCleanup)(CURL* easy) = nullptr;
  const char* (*EasyStrerror)(CURLcode code) = nullptr;
  CURLM* (*MultiInit)() = nullptr;
  CURLMcode (*MultiAddHandle)(CURLM* multi, CURL* easy) = nullptr;
  CURLMcode (*MultiRemoveHandle)(CURLM* multi, CURL* easy) = nullptr;
  CURLMcode (*MultiPerform)(CURLM* multi, int* running) = nullptr;
  CURLMcode (*MultiPoll)(CURLM* multi, curl_waitfd* extra, unsigned count, int timeoutMs,
                         int* ready) = nullptr;
  CURLMsg* (*MultiInfoRead)(CURLM* multi, int* left) = nullptr;
  CURLMcode (*MultiCleanup)(CURLM* multi) = nullptr;
  const char* (*MultiStrerror)(CURLMcode code) = nullptr;
  curl_slist* (*SlistAppend)(curl_slist* list, const char* text) = nullptr;
  void (*SlistFreeAll)(curl_slist* list) = nullptr;
};

// libcurl.so.4, loaded and initialised once; an error says which package brings it.
[[nodiscard]] Result<const CurlLibrary*> curlLibrary();

}  // namespace qolu::publish
