// A GET over libcurl's multi interface, with owned handles.
#include "net/CurlHttp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace snipwell {

namespace {

// Each deleter lets a unique_ptr release its curl object on every return path, including the early
// one when a handle cannot be made.
struct EasyFree {
  void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct MultiFree {
  void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Body collects the response until Limit; TooLong records that the cap, and not the network, ended
// the transfer, so Get can report the size instead of curl's write error.
struct Receiver {
  std::string Body;
  size_t Limit = 0;
  bool TooLong = false;
};

// curl's write callback: a chunk is size * count bytes, taken whole or not at all. With Limit
// 65536 and 65000 bytes held, a 1000-byte chunk gives 66000 > 65536, so nothing is appended and
// the transfer stops. A body of exactly Limit bytes is accepted.
size_t Receive(char *data, size_t size, size_t count, void *user) {
  auto *receiver = static_cast<Receiver *>(user);
  const size_t bytes = size * count;
  if (receiver->Body.size() + bytes > receiver->Limit) {
    receiver->TooLong = true;
    return 0; // ends the transfer
  }
  receiver->Body.append(data, bytes);
  return bytes;
}

} // namespace

HttpResult CurlHttpClient::Get(const std::string &url, const std::function<void()> &pump) {
  // The global initialisation runs at most once per process, however many times Get is called.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResult result;
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!easy || !multi) {
    result.Error = "The HTTP client cannot start.";
    return result;
  }
  // The header list stays owned here until Get returns, so it outlives the transfer that refers to
  // it.
  std::unique_ptr<curl_slist, ListFree> headers(
      curl_slist_append(nullptr, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
  Receiver receiver;
  receiver.Limit = MaximumBody;
  // curl writes a readable message here on failure; zero-filled so an unused buffer is seen as
  // empty when the error is chosen.
  char error[CURL_ERROR_SIZE] = {};

  CURL *e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; ICS)");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, MaximumRedirects);
  // Only web addresses, also where a redirection leads.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // No proxy, whatever the environment says.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(TotalTimeout.count()));
  // With FAILONERROR an HTTP status of 400 or above ends as an error code instead of delivering an
  // error page as the body; NOSIGNAL keeps curl from using signals for its timeouts.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);

  // perform advances the transfer and updates running; poll waits at most 20 ms for socket
  // activity, so the pump runs about every 20 ms even on a quiet connection.
  curl_multi_add_handle(multi.get(), e);
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
      break;
    if (running > 0)
      curl_multi_poll(multi.get(), nullptr, 0, 20, nullptr);
    if (pump)
      pump();
  }
  // Drains the completion messages; the DONE message carries the transfer's result. Without one,
  // code stays CURLE_OK.
  CURLcode code = CURLE_OK;
  int queued = 0;
  while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued))
    if (message->msg == CURLMSG_DONE)
      code = message->data.result;
  curl_multi_remove_handle(multi.get(), e);

  // Checked before code because the callback's abort also produces a curl error; this gives the
  // clearer size message. With MaximumBody 65536 it names 64 KiB.
  if (receiver.TooLong) {
    result.Error = "The version document is larger than " + std::to_string(MaximumBody / 1024) + " KiB.";
    return result;
  }
  if (code != CURLE_OK) {
    // curl's detailed text when it left one, otherwise the generic text for the code.
    result.Error = error[0] != '\0' ? error : curl_easy_strerror(code);
    return result;
  }
  result.Ok = true;
  result.Body = std::move(receiver.Body);
  return result;
}

} // namespace snipwell
