// The end-to-end tests of the take-off: the shared cadhost harness and the
// project sandbox's table tool.
#pragma once

#include "tests/module/shell/project_fixture.h"
#include "tests/support/cadhost_harness.h"
