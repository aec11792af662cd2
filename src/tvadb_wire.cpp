#include "tvadb_internal.h"
