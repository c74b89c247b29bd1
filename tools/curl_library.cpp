#include "tools/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace qolu::publish {
namespace {

template <class Function>
bool bind(void* library, Function& target, const char* name) {
  target = reinterpret_cast<Function>(dlsym(library, name));
  return target != nullptr;
}

Result<CurlLibrary> load() {
  const std::string install =
      "check --url fetches with libcurl, which is not installed here: install libcurl4 (Debian, "
      "Ubuntu) or your system's libcurl package";
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(install + " (" + dlerror() + ")");
  CurlLibrary curl;
  const bool bound = bind(library, curl.GlobalInit, "curl_global_init") &&
                     bind(library, curl.EasyInit, "curl_easy_init") &&
                     bind(library, curl.EasySetopt, "curl_easy_setopt") &&
                     bind(library, curl.EasyGetinfo, "curl_easy_getinfo") &&
                     bind(library, curl.EasyCleanup, "curl_easy_cleanup") &&
                     bind(library, curl.EasyStrerror, "curl_easy_strerror") &&
                     bind(library, curl.MultiInit, "curl_multi_init") &&
                     bind(library, curl.MultiAddHandle, "curl_multi_add_handle") &&
                     bind(library, curl.MultiRemoveHandle, "curl_multi_remove_handle") &&
                     bind(library, curl.MultiPerform, "curl_multi_perform") &&
                     bind(library, curl.MultiPoll, "curl_multi_poll") &&
                     bind(library, curl.MultiInfoRead, "curl_multi_info_read") &&
                     bind(library, curl.MultiCleanup, "curl_multi_cleanup") &&
                     bind(library, curl.MultiStrerror, "curl_multi_strerror") &&
                     bind(library, curl.SlistAppend, "curl_slist_append") &&
                     bind(library, curl.SlistFreeAll, "curl_slist_free_all");
  // curl_multi_poll came with libcurl 7.66 (2019); an older library lacks it.
  if (!bound) return fail("the installed libcurl is older than 7.66, which check --url needs");
  if (curl.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return fail("libcurl could not be initialised");
  }
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curlLibrary() {
  // Loaded once and kept for the process's life: libcurl is never unloaded.
  static const Result<CurlLibrary> loaded = load();
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace qolu::publish
