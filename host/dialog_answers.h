// For the end-to-end tests, and only under --automation: native dialogs answered from a file
// instead of by a person (WebDriver cannot reach a GTK dialog). PELLORY_TEST_DIALOGS names a
// JSON object whose members answer the dialogs of one kind each:
//   {"save": "/tmp/b.pellory", "open": null, "confirm": true, "message": null}
// A dialog whose kind the file names is not shown; it is answered at once with that value (a
// path, or null for cancelled, for "save" and "open"; true or false for "confirm"; anything for
// "message"), and what it would have shown is appended, as one JSON object per line with the kind
// as `dialog`, to the file of the same name with ".asked" added. Kinds the file leaves out are shown as usual. The file is
// read at every dialog, so a test may change its answers between two dialogs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "result.h"

namespace pellory::dialog_answers {

constexpr const char* kVariable = "PELLORY_TEST_DIALOGS";

// Off until the host is started with --automation.
void enable(bool automation);

// Nothing when the dialog is to be shown; otherwise the answer the file gives for `kind`, or
// why the file could not be used (a test is then told, not left waiting on a dialog).
std::optional<Result<nlohmann::json>> take(std::string_view kind, const nlohmann::json& asked);

}  // namespace pellory::dialog_answers
