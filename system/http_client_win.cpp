// HttpClient over WinHTTP, synchronous, on the updater's own thread.
#include "system/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <mutex>
#include <vector>

#include "system/text_conversion.h"
#include "system/unique_handle.h"

namespace quillet {

namespace {

struct InternetTraits {
  using Type = HINTERNET;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetTraits>;

constexpr DWORD kPieceSize = 64 * 1024;
constexpr DWORD kLargePieceSize = 1024 * 1024;

std::string HeaderText(HINTERNET request, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 16384) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return NativeToUtf8(text);
}

// The proxy the user's settings give for `url`: the automatic one (WPAD or a
// configuration script) where Windows has it, else the configured one; with
// neither, the session's default stays (WinHTTP's own setting).
void ChooseProxy(HINTERNET session, HINTERNET request, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings)) return;
  bool chosen = false;
  if (settings.fAutoDetect || settings.lpszAutoConfigUrl != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.lpszAutoConfigUrl != nullptr) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    }
    if (settings.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      chosen = ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info)) != FALSE;
      if (info.lpszProxy != nullptr) ::GlobalFree(info.lpszProxy);
      if (info.lpszProxyBypass != nullptr) ::GlobalFree(info.lpszProxyBypass);
    }
  }
  if (!chosen && settings.lpszProxy != nullptr) {
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, settings.lpszProxy,
                            settings.lpszProxyBypass};
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
  }
  for (wchar_t* text : {settings.lpszAutoConfigUrl, settings.lpszProxy, settings.lpszProxyBypass}) {
    if (text != nullptr) ::GlobalFree(text);
  }
}

// A proxy that asks with Negotiate or NTLM gets the user's own logon, once;
// Quillet never asks for or keeps a password.
bool OfferLogonToProxy(HINTERNET request) {
  DWORD supported = 0, first = 0, target = 0;
  if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target)) return false;
  const DWORD scheme = (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE) ? WINHTTP_AUTH_SCHEME_NEGOTIATE
                       : (supported & WINHTTP_AUTH_SCHEME_NTLM)    ? WINHTTP_AUTH_SCHEME_NTLM
                                                                   : 0;
  return scheme != 0 && ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr,
                                                nullptr, nullptr) != FALSE;
}

}  // namespace

struct HttpClient::State {
  std::wstring user_agent;
  uint32_t timeout_ms = 0;
  std::mutex mutex;
  bool cancelled = false;
  HINTERNET open_request = nullptr;  // the one under way, for Cancel
};

HttpClient::HttpClient(std::string user_agent, uint32_t timeout_ms)
    : state_(std::make_unique<State>()) {
  state_->user_agent = Utf8ToNative(user_agent);
  state_->timeout_ms = timeout_ms;
}

HttpClient::~HttpClient() = default;

void HttpClient::Cancel() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cancelled = true;
  // Closing the handle makes the call that waits on it return with an error.
  if (state_->open_request != nullptr) {
    ::WinHttpCloseHandle(state_->open_request);
    state_->open_request = nullptr;
  }
}

HttpAnswer HttpClient::Get(const HttpTarget& target, const BodyReceiver& receive,
                           BodyPieces pieces) {
  HttpAnswer answer;
  const auto failed = [&answer]() {
    answer.system_error = ::GetLastError();
    return answer;
  };
  UniqueInternet session(::WinHttpOpen(state_->user_agent.c_str(),
                                       WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed();
  const int timeout = static_cast<int>(state_->timeout_ms);
  ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  // Redirects come back to the caller, which checks where they lead.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  if (target.https) {
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof(protocols));
  }

  const std::wstring host = Utf8ToNative(target.host);
  UniqueInternet connection(::WinHttpConnect(session.get(), host.c_str(), target.port, 0));
  if (!connection) return failed();
  const std::wstring path = Utf8ToNative(target.path_and_query);
  HINTERNET request =
      ::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           WINHTTP_FLAG_REFRESH | (target.https ? WINHTTP_FLAG_SECURE : 0));
  if (request == nullptr) return failed();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->cancelled) {
      ::WinHttpCloseHandle(request);
      ::SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
      return failed();
    }
    state_->open_request = request;
  }
  // Closes the request unless Cancel already did.
  struct RequestCloser {
    State* state;
    HINTERNET request;
    ~RequestCloser() {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->open_request == request) {
        ::WinHttpCloseHandle(request);
        state->open_request = nullptr;
      }
    }
  } closer{state_.get(), request};

  // No cookie goes out and none is kept.
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof(no_cookies));
  const std::wstring url = std::wstring(target.https ? L"https://" : L"http://") + host + L":" +
                           std::to_wstring(target.port) + path;
  ChooseProxy(session.get(), request, url);

  bool offered_logon = false;
  for (;;) {
    if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              0, 0) ||
        !::WinHttpReceiveResponse(request, nullptr)) {
      return failed();
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return failed();
    }
    if (status == HTTP_STATUS_PROXY_AUTH_REQ && !offered_logon && OfferLogonToProxy(request)) {
      offered_logon = true;
      continue;
    }
    answer.answered = true;
    answer.status = static_cast<int>(status);
    break;
  }
  answer.location = HeaderText(request, WINHTTP_QUERY_LOCATION);
  answer.retry_after = HeaderText(request, WINHTTP_QUERY_RETRY_AFTER);
  if (answer.status != HTTP_STATUS_OK) return answer;

  const bool large = pieces == BodyPieces::kLarge;
  const DWORD piece_size = large ? kLargePieceSize : kPieceSize;
  std::vector<uint8_t> piece(piece_size);
  for (;;) {
    // As it arrives: what has come, as soon as any has, so that the receiver
    // sees every piece (and may stop a transfer that drips too slowly). In
    // large pieces: a whole piece per read.
    DWORD wanted = piece_size;
    if (!large) {
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(request, &available)) {
        answer.body_cut = true;
        answer.system_error = ::GetLastError();
        return answer;
      }
      if (available == 0) return answer;
      if (available < wanted) wanted = available;
    }
    DWORD read = 0;
    if (!::WinHttpReadData(request, piece.data(), wanted, &read)) {
      answer.body_cut = true;
      answer.system_error = ::GetLastError();
      return answer;
    }
    if (read == 0) return answer;
    if (!receive(piece.data(), read)) {
      answer.body_cut = true;
      return answer;
    }
  }
}

}  // namespace quillet
