// Which addresses belong to the pages, and handing the others to the desktop.
#pragma once

#include <string_view>

namespace pellory::links {

// Whether `uri` is one of the application's own pages.
bool is_page_uri(const char* uri);

// Whether `uri` may be handed to the system's default handler (web and mail links only).
bool may_open_outside(std::string_view uri);

// Hands `uri` to the system's default handler without waiting for it; other schemes are dropped.
void open_outside(const char* uri);

}  // namespace pellory::links
