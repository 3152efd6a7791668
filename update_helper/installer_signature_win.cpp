// The installer's Authenticode signature, through WinVerifyTrust on the
// handle the helper holds: the file cannot change while it is held, since
// the handle denies writes and deletes, so what is verified is what msiexec
// reads.
//
// Revocation is not asked (WTD_REVOKE_NONE): the helper runs as Quillet ends,
// often as the session ends or offline, where an online revocation check
// either waits on a certificate authority's server or fails, and a failed
// check cannot be told from a revoked certificate. The installer has
// already passed the first key (the signed feed's digest), so a revoked
// signing certificate alone runs nothing.
#include "update_helper/installer_signature.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "system/text_conversion.h"

namespace quillet {

namespace {

// The verification's state, released by a second call with the close action.
class TrustState {
 public:
  explicit TrustState(WINTRUST_DATA* data) : data_(data) {}
  ~TrustState() {
    data_->dwStateAction = WTD_STATEACTION_CLOSE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data_);
  }
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;

 private:
  WINTRUST_DATA* data_;
};

// The leaf signer certificate's simple display name, UTF-8, with every
// character Windows gives (an embedded NUL included, for the comparison to
// refuse).
std::string LeafSignerName(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer =
      provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* leaf =
      signer != nullptr ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (leaf == nullptr || leaf->pCert == nullptr) return "";
  const DWORD length =
      ::CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (length <= 1) return "";
  std::vector<wchar_t> name(length);
  ::CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
  return NativeToUtf8(std::wstring_view(name.data(), length - 1));
}

}  // namespace

InstallerSignature ReadInstallerSignature(HANDLE file, const std::wstring& path) {
  // The digest was read through the same handle; the signature is read from
  // the start.
  LARGE_INTEGER start{};
  ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);

  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const TrustState state(&data);

  InstallerSignature signature;
  switch (status) {
    case ERROR_SUCCESS:
      signature.signer = LeafSignerName(data.hWVTStateData);
      signature.state =
          signature.signer.empty() ? SignatureState::kNotTrusted : SignatureState::kVerified;
      break;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
      signature.state = SignatureState::kUnsigned;
      break;
    default:
      signature.state = SignatureState::kNotTrusted;
      break;
  }
  return signature;
}

}  // namespace quillet
