// Calls into xraylib with its error report turned into an exception.
#pragma once

#include <xraylib.h>

#include <stdexcept>
#include <string>

namespace velmora {

// `call` receives the xrl_error** to pass on; `what` and `argument` name the
// call in the message.
template <typename Call>
double checkedXraylib(const char* what, double argument, Call call) {
    xrl_error* error = nullptr;
    const double value = call(&error);
    if (error != nullptr) {
        const std::string message = error->message != nullptr ? error->message : "unknown error";
        xrl_error_free(error);
        throw std::runtime_error(std::string("xraylib ") + what + "(" + std::to_string(argument) +
                                 "): " + message);
    }
    return value;
}

}  // namespace velmora
