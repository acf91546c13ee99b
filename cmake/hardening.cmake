# Hardening for every build, as Debian builds its packages: stack protector, fortified libc calls,
# full RELRO with immediate binding (programs are position-independent by the compiler's default).
#
# Fortified calls need optimisation (glibc warns without it, and warnings are errors here), and
# the sanitizers check the same calls themselves and intercept them differently: fortification is
# on in the optimised builds without sanitizers.
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT SANITIZE AND NOT FUZZ)
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
endif()
