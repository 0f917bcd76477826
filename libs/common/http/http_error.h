// Moved to libs/common/errors/http_error.h (the catalogue makes the HTTP
// error, so it sits below the frame). Kept so that files written against
// the old place still build; include the new header.
#pragma once

#include "libs/common/errors/http_error.h"
