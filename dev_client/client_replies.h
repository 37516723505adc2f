// The reading of the control API's replies: each reader turns a reply text
// into its export's result, the status readers also fill the caller's
// record. The server's "error_code" maps to a reply class through
// ServerErrorTable; each reader maps the class to its export's result.
//
// The one output is the line "Error: server response could not be read." on
// standard output when a reply cannot be read; the result is then the
// reader's fallback.
//
// Thread rules: every function may run on any thread at once with others;
// the tables are constant.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "dev_client/tarmin_overlay_dev.h"

namespace dev_client {

// Mode name -> HandsRepresentationMode.
extern const std::map<std::string, HandsRepresentationMode, std::less<>> ClientHandsModeTable;

// Server "error_code" -> reply class: 0 done, 1 unknown path, 2 bad
// parameter, 3 engine not ready, 4 request not JSON, 5 an error on the
// server (7: a settings file could not be written). Other codes have none.
extern const std::map<int32_t, int32_t> ServerErrorTable;

// Reply readers, one per kind of export. The status readers fill the record
// only for a successful reply, field by field as each is read.
int32_t ReadSessionReply(std::string_view reply);
int32_t ReadVisibilityReply(std::string_view reply);
int32_t ReadHandsSettingReply(std::string_view reply);
int32_t ReadKeyboardStatusReply(std::string_view reply, KeyboardStatus& status);
int32_t ReadHandsStatusReply(std::string_view reply, HandsStatus& status);

}  // namespace dev_client
