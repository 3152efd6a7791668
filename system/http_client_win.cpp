// HttpClient over WinHTTP: synchronous calls on a worker thread of each Get,
// which the caller waits for. Two things may end a request from outside:
// Cancel, from another thread, and the request's deadline, from a thread-pool
// timer. Both let the caller go at once, close the request handle (the call
// that waits on it returns with an error) and wake a proxy discovery under
// way, which then closes its resolver.
#include "system/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <map>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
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

// A thread-pool timer, stopped on close: once closed, its callback is not
// running and never runs again.
struct TimerTraits {
  using Type = PTP_TIMER;
  static Type Invalid() { return nullptr; }
  static void Close(Type timer) {
    ::SetThreadpoolTimer(timer, nullptr, 0, 0);
    ::WaitForThreadpoolTimerCallbacks(timer, TRUE);
    ::CloseThreadpoolTimer(timer);
  }
};
using UniqueTimer = UniqueHandle<TimerTraits>;

constexpr DWORD kPieceSize = 64 * 1024;
constexpr DWORD kLargePieceSize = 1024 * 1024;
#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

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

// The user's proxy settings, their texts freed on the way out.
struct UserProxySettings : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
  UserProxySettings() : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG{} {}
  ~UserProxySettings() {
    for (wchar_t* text : {lpszAutoConfigUrl, lpszProxy, lpszProxyBypass}) {
      if (text != nullptr) ::GlobalFree(text);
    }
  }
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;
};

// One proxy discovery under way, found by its number from WinHTTP's
// callback. The callback may come after the waiter gave up (a cancel, the
// deadline), even after its client is gone: it then finds no entry and does
// nothing, so no callback ever touches freed memory.
struct Discovery {
  UniqueKernelHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool completed = false;  // WinHttpGetProxyResult has the answer
};

// What a discovery found: proxies for WINHTTP_OPTION_PROXY, or none to use.
struct FoundProxy {
  bool found = false;
  bool direct = false;
  std::wstring list;
};

// A synchronous discovery on a thread of its own (see DiscoverOnAThread).
struct ThreadDiscovery {
  UniqueKernelHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::mutex mutex;
  FoundProxy found;
};

class Discoveries {
 public:
  // Never destroyed: WinHTTP may call back, and an abandoned worker end its
  // wait, while the process's static objects are being destroyed.
  static Discoveries& Each() {
    alignas(Discoveries) static unsigned char storage[sizeof(Discoveries)];
    static Discoveries* const discoveries = ::new (storage) Discoveries();
    return *discoveries;
  }

  DWORD_PTR Add(const std::shared_ptr<Discovery>& discovery) {
    std::lock_guard<std::mutex> lock(mutex_);
    const DWORD_PTR number = ++last_;
    under_way_[number] = discovery;
    return number;
  }

  void Remove(DWORD_PTR number) {
    std::lock_guard<std::mutex> lock(mutex_);
    under_way_.erase(number);
  }

  void Ended(DWORD_PTR number, bool completed) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = under_way_.find(number);
    if (found == under_way_.end()) return;
    found->second->completed = completed;
    ::SetEvent(found->second->done.get());
  }

 private:
  std::mutex mutex_;
  DWORD_PTR last_ = 0;
  std::map<DWORD_PTR, std::shared_ptr<Discovery>> under_way_;
};

void CALLBACK DiscoveryCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE) {
    Discoveries::Each().Ended(context, true);
  } else if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
    Discoveries::Each().Ended(context, false);
  }
}

// The proxies a discovery found, as WINHTTP_OPTION_PROXY takes them: the
// first entries in order up to the first DIRECT, or no proxy when DIRECT
// comes first. WinHTTP speaks to HTTP proxies alone; others are skipped.
std::wstring ProxyList(const WINHTTP_PROXY_RESULT& result, bool* direct) {
  std::wstring list;
  *direct = false;
  for (DWORD i = 0; i < result.cEntries; ++i) {
    const WINHTTP_PROXY_RESULT_ENTRY& entry = result.pEntries[i];
    if (!entry.fProxy) {
      *direct = list.empty();
      break;
    }
    if (entry.ProxyScheme != INTERNET_SCHEME_HTTP || entry.pwszProxy == nullptr) continue;
    if (!list.empty()) list += L";";
    list += std::wstring(entry.pwszProxy) + L":" + std::to_wstring(entry.ProxyPort);
  }
  return list;
}

// One Get's WinHTTP work, shared by the caller and the worker thread that
// makes the calls. Closing a request handle ends a call waiting on it on
// Windows, but not under Wine, where a read of a large piece waits for its
// bytes whatever happens to the handle; so the caller waits here instead,
// and leaves at once when the request is ended, whatever the worker still
// waits on. The worker owns its handles and this, and ends on its own.
struct Transfer {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;                // by Cancel or the deadline
  bool done = false;                 // the worker's answer is final
  HttpAnswer answer;                 // the worker's
  HINTERNET open_request = nullptr;  // the request under way
  HANDLE discovery_done = nullptr;   // the wait of a discovery under way

  // The caller's receiver, called only under `gate` and only while the
  // caller is still there.
  std::mutex gate;
  bool left = false;
  const BodyReceiver* receive = nullptr;

  // Ends what the worker waits on, and wakes the caller.
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      // Closing the handle makes the call that waits on it return with an
      // error (on Windows).
      if (open_request != nullptr) {
        ::WinHttpCloseHandle(open_request);
        open_request = nullptr;
      }
      if (discovery_done != nullptr) ::SetEvent(discovery_done);
    }
    changed.notify_all();
  }

  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return ended;
  }

  bool Receive(const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(gate);
    return !left && (*receive)(bytes, size);
  }
};

// What may end the Get under way from another thread: Cancel, and the
// deadline's timer.
struct Waits {
  std::mutex mutex;
  bool cancelled = false;
  bool deadline_passed = false;         // of the Get under way
  std::shared_ptr<Transfer> under_way;  // its work
};

void CALLBACK DeadlinePassed(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
  auto* waits = static_cast<Waits*>(context);
  std::lock_guard<std::mutex> lock(waits->mutex);
  waits->deadline_passed = true;
  if (waits->under_way) waits->under_way->End();
}

// Waits for a discovery's `done` at most a step's timeout, and at once no
// longer when the transfer is ended; true when it is done in time.
bool AwaitDiscovery(Transfer* transfer, HANDLE done, uint32_t timeout_ms) {
  {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    if (transfer->ended) return false;
    transfer->discovery_done = done;
  }
  ::WaitForSingleObject(done, timeout_ms);
  std::lock_guard<std::mutex> lock(transfer->mutex);
  transfer->discovery_done = nullptr;
  return !transfer->ended && ::WaitForSingleObject(done, 0) == WAIT_OBJECT_0;
}

// The automatic proxy for `script_url`, asked of WinHTTP's resolver, which
// works without holding this thread: a proxy script that never answers is
// given up after a step's timeout, and at once when the transfer is ended
// (the resolver is closed on the way out, which ends its work). False when
// there is no resolver here.
bool DiscoverWithResolver(Transfer* transfer, const std::wstring& user_agent, uint32_t timeout_ms,
                          WINHTTP_AUTOPROXY_OPTIONS* options, const std::wstring& script_url,
                          FoundProxy* found) {
  // The resolver works only in a session of its own that calls back.
  UniqueInternet session(::WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                       WINHTTP_FLAG_ASYNC));
  if (!session) return false;
  const int timeout = static_cast<int>(timeout_ms);
  ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  if (::WinHttpSetStatusCallback(
          session.get(), DiscoveryCallback,
          WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_GETPROXYFORURL_COMPLETE,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return false;
  }
  UniqueInternet resolver;
  if (::WinHttpCreateProxyResolver(session.get(), resolver.out()) != ERROR_SUCCESS) return false;
  const auto discovery = std::make_shared<Discovery>();
  if (!discovery->done) return false;
  const DWORD_PTR number = Discoveries::Each().Add(discovery);
  // Forgotten before the resolver closes: a late callback finds nothing.
  struct Forget {
    DWORD_PTR number;
    ~Forget() { Discoveries::Each().Remove(number); }
  } forget{number};
  // The callback's context: the number, whichever way WinHTTP passes it.
  DWORD_PTR context = number;
  ::WinHttpSetOption(resolver.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
  // Asked; whatever follows, this was the discovery.
  if (::WinHttpGetProxyForUrlEx(resolver.get(), script_url.c_str(), options, number) !=
          ERROR_IO_PENDING ||
      !AwaitDiscovery(transfer, discovery->done.get(), timeout_ms)) {
    return true;
  }
  // Set under the registry's lock before the event; read after it.
  Discoveries::Each().Remove(number);
  WINHTTP_PROXY_RESULT result{};
  if (!discovery->completed || ::WinHttpGetProxyResult(resolver.get(), &result) != ERROR_SUCCESS) {
    return true;
  }
  found->list = ProxyList(result, &found->direct);
  found->found = found->direct || !found->list.empty();
  ::WinHttpFreeProxyResult(&result);
  return true;
}

// Where there is no resolver (Wine 8 answers its calls with
// ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR): the synchronous discovery on a
// thread of its own, waited for as above. One given up is left to end there
// by itself, within WinHTTP's own timeouts, holding only what it shares.
void DiscoverOnAThread(Transfer* transfer, const std::wstring& user_agent, uint32_t timeout_ms,
                       const WINHTTP_AUTOPROXY_OPTIONS& options, const std::wstring& script_url,
                       FoundProxy* found) {
  const auto discovery = std::make_shared<ThreadDiscovery>();
  if (!discovery->done) return;
  // The thread keeps copies: the caller's texts go when it gives up.
  const std::wstring config_url =
      options.lpszAutoConfigUrl != nullptr ? options.lpszAutoConfigUrl : L"";
  WINHTTP_AUTOPROXY_OPTIONS asked = options;
  try {
    std::thread([discovery, user_agent, timeout_ms, asked, config_url, script_url]() mutable {
      asked.lpszAutoConfigUrl = config_url.empty() ? nullptr : config_url.c_str();
      UniqueInternet session(::WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      WINHTTP_PROXY_INFO info{};
      if (session) {
        const int timeout = static_cast<int>(timeout_ms);
        ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
      }
      if (session && ::WinHttpGetProxyForUrl(session.get(), script_url.c_str(), &asked, &info)) {
        std::lock_guard<std::mutex> lock(discovery->mutex);
        discovery->found.direct = info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY;
        if (info.lpszProxy != nullptr) discovery->found.list = info.lpszProxy;
        discovery->found.found = discovery->found.direct || !discovery->found.list.empty();
      }
      if (info.lpszProxy != nullptr) ::GlobalFree(info.lpszProxy);
      if (info.lpszProxyBypass != nullptr) ::GlobalFree(info.lpszProxyBypass);
      ::SetEvent(discovery->done.get());
    }).detach();
  } catch (const std::system_error&) {
    return;
  }
  if (!AwaitDiscovery(transfer, discovery->done.get(), timeout_ms)) return;
  std::lock_guard<std::mutex> lock(discovery->mutex);
  *found = discovery->found;
}

// How the session reaches the server: its access type and proxies, as
// WinHttpOpen takes them (Wine's WinHTTP honours a proxy given there only).
struct ProxyChoice {
  DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  std::wstring proxy;
  std::wstring bypass;
};

// The proxy the user's settings give for the target: the automatic one (WPAD
// or a configuration script) where Windows has it, else the configured one;
// with neither, WinHTTP's own setting. The script is handed
// scheme://host:port/ alone.
ProxyChoice ChooseProxy(Transfer* transfer, const std::wstring& user_agent, uint32_t timeout_ms,
                        const HttpTarget& target) {
  ProxyChoice choice;
  UserProxySettings settings;
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings)) return choice;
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
    const std::wstring script_url = Utf8ToNative(ProxyScriptUrl(target));
    FoundProxy found;
    if (!DiscoverWithResolver(transfer, user_agent, timeout_ms, &options, script_url, &found)) {
      DiscoverOnAThread(transfer, user_agent, timeout_ms, options, script_url, &found);
    }
    if (found.found) {
      choice.access = found.direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      choice.proxy = found.list;
      return choice;
    }
  }
  if (settings.lpszProxy != nullptr) {
    choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    choice.proxy = settings.lpszProxy;
    if (settings.lpszProxyBypass != nullptr) choice.bypass = settings.lpszProxyBypass;
  }
  return choice;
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

// Allows TLS 1.2 and 1.3. Windows versions whose WinHTTP has no TLS 1.3
// refuse the whole value as invalid; those keep TLS 1.2 alone rather than
// the system's default, which may still include 1.0 and 1.1.
void AllowCurrentTls(HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
    return;
  }
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  ::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
}

// The worker's part of a Get: every WinHTTP call, its answer left in
// `transfer`.
HttpAnswer RunTransfer(Transfer* transfer, const std::wstring& user_agent, uint32_t timeout_ms,
                       const HttpTarget& target, BodyPieces pieces) {
  HttpAnswer answer;
  const auto failed = [&answer]() {
    answer.system_error = ::GetLastError();
    return answer;
  };
  const ProxyChoice proxy = ChooseProxy(transfer, user_agent, timeout_ms, target);
  if (transfer->Ended()) {
    ::SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
    return failed();
  }
  UniqueInternet session(::WinHttpOpen(
      user_agent.c_str(), proxy.access,
      proxy.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? proxy.proxy.c_str() : WINHTTP_NO_PROXY_NAME,
      proxy.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : proxy.bypass.c_str(), 0));
  if (!session) return failed();
  const int timeout = static_cast<int>(timeout_ms);
  ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  // Redirects come back to the caller, which checks where they lead.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  if (target.https) AllowCurrentTls(session.get());

  const std::wstring host = Utf8ToNative(target.host);
  UniqueInternet connection(::WinHttpConnect(session.get(), host.c_str(), target.port, 0));
  if (!connection) return failed();
  const std::wstring path = Utf8ToNative(target.path_and_query);
  UniqueInternet request(
      ::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           WINHTTP_FLAG_REFRESH | (target.https ? WINHTTP_FLAG_SECURE : 0)));
  if (!request) return failed();
  // No cookie goes out and none is kept.
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies,
                     sizeof(no_cookies));

  // From here an end closes the request; whoever takes it back from
  // `transfer` closes it.
  {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    if (transfer->ended) {
      ::SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
      return failed();
    }
    transfer->open_request = request.release();
  }
  struct RequestCloser {
    Transfer* transfer;
    HINTERNET request;
    ~RequestCloser() {
      std::lock_guard<std::mutex> lock(transfer->mutex);
      if (transfer->open_request == request) {
        ::WinHttpCloseHandle(request);
        transfer->open_request = nullptr;
      }
    }
  } closer{transfer, transfer->open_request};
  HINTERNET const open = closer.request;

  bool offered_logon = false;
  for (;;) {
    if (!::WinHttpSendRequest(open, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                              0) ||
        !::WinHttpReceiveResponse(open, nullptr)) {
      return failed();
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!::WinHttpQueryHeaders(open, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return failed();
    }
    if (status == HTTP_STATUS_PROXY_AUTH_REQ && !offered_logon && OfferLogonToProxy(open)) {
      offered_logon = true;
      continue;
    }
    answer.answered = true;
    answer.status = static_cast<int>(status);
    break;
  }
  answer.location = HeaderText(open, WINHTTP_QUERY_LOCATION);
  answer.retry_after = HeaderText(open, WINHTTP_QUERY_RETRY_AFTER);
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
      if (!::WinHttpQueryDataAvailable(open, &available)) {
        answer.body_cut = true;
        answer.system_error = ::GetLastError();
        return answer;
      }
      if (available == 0) return answer;
      if (available < wanted) wanted = available;
    }
    DWORD read = 0;
    if (!::WinHttpReadData(open, piece.data(), wanted, &read)) {
      answer.body_cut = true;
      answer.system_error = ::GetLastError();
      return answer;
    }
    if (read == 0) return answer;
    if (!transfer->Receive(piece.data(), read)) {
      answer.body_cut = true;
      return answer;
    }
  }
}

}  // namespace

struct HttpClient::State {
  std::wstring user_agent;
  uint32_t timeout_ms = 0;
  Waits waits;
};

HttpClient::HttpClient(std::string user_agent, uint32_t timeout_ms)
    : state_(std::make_unique<State>()) {
  state_->user_agent = Utf8ToNative(user_agent);
  state_->timeout_ms = timeout_ms;
}

HttpClient::~HttpClient() = default;

void HttpClient::Cancel() {
  std::lock_guard<std::mutex> lock(state_->waits.mutex);
  state_->waits.cancelled = true;
  if (state_->waits.under_way) state_->waits.under_way->End();
}

HttpAnswer HttpClient::Get(const HttpTarget& target, const BodyReceiver& receive, BodyPieces pieces,
                           uint32_t deadline_ms) {
  Waits& waits = state_->waits;
  const auto transfer = std::make_shared<Transfer>();
  transfer->receive = &receive;
  {
    std::lock_guard<std::mutex> lock(waits.mutex);
    if (waits.cancelled) {
      HttpAnswer answer;
      answer.system_error = ERROR_WINHTTP_OPERATION_CANCELLED;
      return answer;
    }
    waits.deadline_passed = false;
    waits.under_way = transfer;
  }
  struct Forget {
    Waits* waits;
    ~Forget() {
      std::lock_guard<std::mutex> lock(waits->mutex);
      waits->under_way.reset();
    }
  } forget{&waits};
  UniqueTimer deadline;
  if (deadline_ms != 0) {
    deadline.reset(::CreateThreadpoolTimer(DeadlinePassed, &waits, nullptr));
    if (!deadline) {
      HttpAnswer answer;
      answer.system_error = ::GetLastError();
      return answer;
    }
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(deadline_ms) * 10000);
    FILETIME due_time{due.LowPart, due.HighPart};
    ::SetThreadpoolTimer(deadline.get(), &due_time, 0, 0);
  }

  // The worker holds what it uses: the transfer, and copies of the rest.
  try {
    std::thread([transfer, user_agent = state_->user_agent, timeout_ms = state_->timeout_ms, target,
                 pieces] {
      HttpAnswer answer = RunTransfer(transfer.get(), user_agent, timeout_ms, target, pieces);
      {
        std::lock_guard<std::mutex> lock(transfer->mutex);
        transfer->answer = std::move(answer);
        transfer->done = true;
      }
      transfer->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    HttpAnswer answer;
    answer.system_error = ERROR_NOT_ENOUGH_MEMORY;
    return answer;
  }
  HttpAnswer answer;
  {
    std::unique_lock<std::mutex> lock(transfer->mutex);
    transfer->changed.wait(lock, [&] { return transfer->done || transfer->ended; });
    if (transfer->done) answer = transfer->answer;
  }
  {
    // No piece reaches the receiver once this returns.
    std::lock_guard<std::mutex> gate(transfer->gate);
    transfer->left = true;
  }
  // Stopped first, so that the flags read next are final.
  deadline.reset();
  std::lock_guard<std::mutex> lock(waits.mutex);
  if (!transfer->done) {
    answer = HttpAnswer();
    answer.system_error =
        waits.cancelled ? ERROR_WINHTTP_OPERATION_CANCELLED : ERROR_WINHTTP_TIMEOUT;
  }
  // A deadline that passed after the whole answer had come cut nothing; one
  // that cut the transfer leaves no answer to take.
  if (waits.deadline_passed && !waits.cancelled && (!answer.answered || answer.body_cut)) {
    answer.deadline_passed = true;
    answer.answered = false;
    answer.system_error = ERROR_WINHTTP_TIMEOUT;
  }
  return answer;
}

}  // namespace quillet
