// The built-in HTTP transport accessor. This library carries none: every
// request travels through a transport record that the host supplies.
#include "tvadb_internal.h"

const tavrin_io *tvadb_io_curl(void)
{
    return nullptr;
}
