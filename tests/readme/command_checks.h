// What a README command must have done, judged from its exit status, what it
// printed and the files it wrote, as the README describes each command. A
// maintainer command without a check of its own must exit with status 0 and
// print something.
#pragma once

#include "tests/readme/ibscbs_run.h"
#include "tests/readme/readme_commands.h"

namespace readme {

// GoogleTest failures for everything the command did not do.
void checkExample(const Example& example, const Ran& ran, const Sandbox& box);

// The amount in cents of "1.234,56", "1234.56" or "10"; -1 when it does not read.
long long cents(const std::string& amount);

}  // namespace readme
