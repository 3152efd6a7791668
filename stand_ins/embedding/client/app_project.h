// AppProject: what the engine runs: three paths relative to one folder, the
// entry-point name and arguments, and two engine options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flutter {

class AppProject {
 public:
  // Each path is `folder` followed by a backslash and its fixed name.
  explicit AppProject(const std::wstring& folder)
      : assets_path_(folder + L"\\flutter_assets"),
        icu_data_path_(folder + L"\\icudtl.dat"),
        aot_library_path_(folder + L"\\app.so") {}

  void set_dart_entrypoint_arguments(std::vector<std::string> arguments) {
    dart_entrypoint_arguments_ = std::move(arguments);
  }

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }
  const std::string& dart_entrypoint() const { return dart_entrypoint_; }
  const std::vector<std::string>& dart_entrypoint_arguments() const {
    return dart_entrypoint_arguments_;
  }
  int32_t option_a() const { return option_a_; }
  int32_t option_b() const { return option_b_; }

 private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string dart_entrypoint_;
  std::vector<std::string> dart_entrypoint_arguments_;
  int32_t option_a_ = 0;
  int32_t option_b_ = 0;
};

}  // namespace flutter
