/*
 * Words an errno value and keeps its number: "… (os error 2)".
 */
#include "result.h"

#include <cstring>

namespace zx {

std::string osErrorText(int errorNumber) {
    return std::string(std::strerror(errorNumber)) + " (os error " + std::to_string(errorNumber) + ")";
}

}  // namespace zx
