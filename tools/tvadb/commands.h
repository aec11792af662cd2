// The commands of the program, as its command table names them. Each runs
// one command line that parsed and returns its exit status, its messages
// written.
#pragma once

#include "options.h"

namespace tvadb_host {

// The library loaded and the account chosen (the service or the demo), and
// the settings document for it; defined beside the commands.
class host;

int cmd_validate(host &h, const cli &c);
int cmd_whoami(host &h, const cli &c);
int cmd_list(host &h, const cli &c);
int cmd_stream(host &h, const cli &c);
int cmd_download(host &h, const cli &c);
int cmd_login(host &h, const cli &c);
int cmd_logout(host &h, const cli &c);

}  // namespace tvadb_host
