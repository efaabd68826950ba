# What the Windows build needs beyond the common one. Included before any
# target is made, so it reaches every library, program and test.

# The Windows QtCore reads no zstd-packed resources; Debian's host rcc packs
# with zstd unless told not to.
set(CMAKE_AUTORCC_OPTIONS --no-zstd)

# The FTP client's Windows branch speaks winsock; the benchmarks read their
# peak memory through psapi; a file closed to other accounts gets its access
# list through advapi32.
link_libraries(ws2_32 psapi advapi32)

# Paths compiled into the tests are the build machine's. Cross-built on Linux
# and run under Wine, the Linux root is Wine's drive Z:.
if(CMAKE_HOST_UNIX)
    set(ZORNIK_HOST_DRIVE "Z:")
else()
    set(ZORNIK_HOST_DRIVE "")
endif()

# Wine hands a program no QT_* variable of the caller's, but strips "WINE" off
# WINEQT_*: the tests get the offscreen platform, QtTest's output on stderr and
# fonts that way. The DLLs are found through WINEPATH, the platform plugins
# through the plugin path; each build folder keeps a Wine prefix of its own.
set(ZORNIK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the tests run in")
function(zornik_wine_tests)
    if(NOT CMAKE_HOST_UNIX)
        return()
    endif()
    foreach(test_name ${ARGN})
        set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT
            "WINEPREFIX=${ZORNIK_WINEPREFIX}"
            "WINEDEBUG=-all"
            "WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml="
            "WINEPATH=Z:${ZRN_WIN_PREFIX}/bin"
            "WINEQT_PLUGIN_PATH=Z:${ZRN_WIN_PREFIX}/plugins"
            "WINEQT_QPA_PLATFORM=offscreen"
            "WINEQT_FORCE_STDERR_LOGGING=1"
            "WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu")
        # Every whole-file write reaches the disk, which under Wine costs
        # several times what it does natively; the password test saves a
        # profile some thousand times (on a file system in memory when the
        # machine lets it mount one).
        set_tests_properties(${test_name} PROPERTIES TIMEOUT 900)
    endforeach()
    # Under Wine with other programs running beside it, the tax boxes' colour
    # is sometimes not given back within QTRY's five seconds after a row
    # change (alone it always is): it runs by itself.
    if(TEST tst_taxfields)
        set_tests_properties(tst_taxfields PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()
