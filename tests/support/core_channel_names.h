// The core plugin's channel names, spelled out on purpose: a test
// independent of the product, so a wrong name in the product's channel
// tables fails. Portable, for the native tests and the fuzz target too.
#pragma once

namespace core_messages {

inline constexpr char kInitializeApp[] = "dev.flutter.pigeon.FirebaseCoreHostApi.initializeApp";
inline constexpr char kInitializeCore[] = "dev.flutter.pigeon.FirebaseCoreHostApi.initializeCore";
inline constexpr char kOptionsFromResource[] =
    "dev.flutter.pigeon.FirebaseCoreHostApi.optionsFromResource";
inline constexpr char kSetDataCollection[] =
    "dev.flutter.pigeon.FirebaseAppHostApi.setAutomaticDataCollectionEnabled";
inline constexpr char kSetResourceManagement[] =
    "dev.flutter.pigeon.FirebaseAppHostApi.setAutomaticResourceManagementEnabled";
inline constexpr char kDelete[] = "dev.flutter.pigeon.FirebaseAppHostApi.delete";

// Every channel, in the order the plugin installs them.
inline constexpr const char* kAllChannels[] = {
    kInitializeApp,     kInitializeCore,        kOptionsFromResource,
    kSetDataCollection, kSetResourceManagement, kDelete,
};

}  // namespace core_messages
