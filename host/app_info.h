// Who the application is and how its window starts.
#pragma once

namespace pellory::app {

constexpr const char* kName = "Pellory";
// The running version (a semantic version). Defined in version.cpp, built once per program, so
// that a test build can carry another version without rebuilding the host.
extern const char kVersion[];
constexpr const char* kIdentifier = "app.pellorybtc.desktop";
constexpr const char* kPackage = "pellory-desktop";
constexpr const char* kDescription = "Pellory — your financial life, in Bitcoin. Private, local-first.";

constexpr int kInitialWidth = 1280;
constexpr int kInitialHeight = 820;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 640;

// The pages are served from this origin; the first page is index.html.
constexpr const char* kPageScheme = "pellory-app";
constexpr const char* kPageHost = "app";
constexpr const char* kPageOrigin = "pellory-app://app";
constexpr const char* kFirstPage = "pellory-app://app/index.html";

}  // namespace pellory::app
