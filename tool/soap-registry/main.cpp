// ./ibscbs tool soap-registry [--counts]
// Registers the binding units as the module's load does and prints one line per
// registration call, in the order made, tab-separated: the operation, the unit, then the
// arguments as passed. With --counts: per unit its classes, arrays and enumerations and
// per port type its operations.
#include <cstdio>
#include <cstring>

#include "soap/registry.h"
#include "soap/units.h"

int main(int argc, char** argv) {
    soap::registerAllUnits();
    if (argc > 1 && std::strcmp(argv[1], "--counts") == 0) {
        for (const soap::UnitDef* u : soap::units::all()) {
            std::printf("%s\tclasses %u\tarrays %u\tenumerations %u\n", u->name, unsigned(u->classCount),
                        unsigned(u->arrayCount), unsigned(u->enumCount));
            for (std::uint16_t p = 0; p < u->portCount; ++p)
                std::printf("%s\t%s\toperations %u\n", u->name, u->ports[p].name, unsigned(u->ports[p].operationCount));
        }
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "usage: soap-registry [--counts]\n");
        return 2;
    }
    for (const auto& c : soap::registrationCalls()) {
        std::fputs(c.operation.c_str(), stdout);
        std::fputc('\t', stdout);
        std::fputs(c.unit.c_str(), stdout);
        for (const auto& a : c.args) {
            std::fputc('\t', stdout);
            std::fputs(a.c_str(), stdout);
        }
        std::fputc('\n', stdout);
    }
    return 0;
}
