// Generators of vexo-gen register themselves with VEXO_GEN(name, fn) in their own gen_*.cpp.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace vexo::gen {

using Command = std::function<int(int argc, char **argv)>;

inline std::map<std::string, Command> &registry() {
    static std::map<std::string, Command> r;
    return r;
}

struct Register {
    Register(const char *name, Command c) { registry()[name] = std::move(c); }
};

}  // namespace vexo::gen

#define VEXO_GEN_CAT2(a, b) a##b
#define VEXO_GEN_CAT(a, b) VEXO_GEN_CAT2(a, b)
#define VEXO_GEN(name, fn) static ::vexo::gen::Register VEXO_GEN_CAT(vexoGen_, __LINE__)(name, fn)
