// The download baseline under Wine: the least a client on the same system
// parts does for the installer (WinHTTP's GET read in 1 MiB pieces, each
// hashed with CNG's SHA-256), with no file, no checks and no proxy lookup.
// Prints its own wall time in seconds, so that Wine's start is not counted,
// as the updater's log lines do not count it either.
//   download_baseline HOST PORT PATH
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  LARGE_INTEGER frequency, started, ended;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&started);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    return 1;
  }
  const HINTERNET session = ::WinHttpOpen(L"download_baseline", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  const HINTERNET connection =
      session ? ::WinHttpConnect(session, argv[1],
                                 static_cast<INTERNET_PORT>(std::wcstoul(argv[2], nullptr, 10)), 0)
              : nullptr;
  const HINTERNET request =
      connection ? ::WinHttpOpenRequest(connection, L"GET", argv[3], nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                 : nullptr;
  if (request == nullptr ||
      !::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
      !::WinHttpReceiveResponse(request, nullptr)) {
    return 1;
  }
  std::vector<unsigned char> piece(1024 * 1024);
  unsigned long long total = 0;
  for (;;) {
    DWORD read = 0;
    if (!::WinHttpReadData(request, piece.data(), static_cast<DWORD>(piece.size()), &read)) {
      return 1;
    }
    if (read == 0) break;
    ::BCryptHashData(hash, piece.data(), read, 0);
    total += read;
  }
  unsigned char digest[32];
  ::BCryptFinishHash(hash, digest, sizeof(digest), 0);
  ::QueryPerformanceCounter(&ended);
  std::printf("%.6f %llu\n",
              static_cast<double>(ended.QuadPart - started.QuadPart) / frequency.QuadPart, total);
  ::WinHttpCloseHandle(request);
  ::WinHttpCloseHandle(connection);
  ::WinHttpCloseHandle(session);
  ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return 0;
}
