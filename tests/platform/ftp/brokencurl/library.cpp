// A library that takes libcurl's name and has none of its functions: what a
// machine with a damaged or foreign libcurl.so.4 gives the program.
extern "C" int zornik_not_curl()
{
    return 0;
}
