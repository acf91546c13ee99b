// The native part of the Python package `automation`.
#include <pybind11/pybind11.h>

#include "objects.h"
#include "registry/objbase.h"

PYBIND11_MODULE(_native, m) {
    m.doc() = "Native part of the automation package: objects, values and the headless host";
    CoInitialize(nullptr);
    pyauto::BindObjects(m);
    pyauto::BindHosting(m);
}
