# Hardening for every build, as Debian builds its packages: stack protector, fortified libc calls,
# full RELRO with immediate binding (programs are position-independent by the compiler's default).
# Read by cmake/build_flags.cmake, which puts these flags on orvela_build_flags.
#
# Fortified calls need optimisation (glibc warns without it, and warnings are errors here), and
# the sanitizers check the same calls themselves and intercept them differently: fortification is
# on in the optimised builds without sanitizers.
target_compile_options(orvela_build_flags INTERFACE -fstack-protector-strong)
target_link_options(orvela_build_flags INTERFACE LINKER:-z,relro LINKER:-z,now)
if(NOT SANITIZE AND NOT FUZZ)
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    target_compile_options(orvela_build_flags INTERFACE "$<${optimised}:-U_FORTIFY_SOURCE>"
                                                       "$<${optimised}:-D_FORTIFY_SOURCE=2>")
endif()
