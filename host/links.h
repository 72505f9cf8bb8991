// Which addresses belong to the pages, and handing the others to the desktop.
#pragma once

#include <functional>
#include <string_view>

#include "result.h"

namespace pellory::links {

// Whether `uri` is one of the application's own pages.
bool is_page_uri(const char* uri);

// Whether `uri` may be handed to the system's default handler (web and mail links only).
bool may_open_outside(std::string_view uri);

// Hands `uri` to the system's default handler; other schemes are dropped. Without `done` a
// failure is only written to the error output; with it, `done` hears on the main loop whether the
// handler was started (an error when no application could be started for the link).
void open_outside(const char* uri, std::function<void(Status)> done = {});

}  // namespace pellory::links
