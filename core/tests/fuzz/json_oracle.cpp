// The JSON parser the writer's fuzz target checks its output with. It is built without
// coverage: the parser is the judge, not under test, and its branches would otherwise
// fill the corpus with inputs that differ only in how the parser reads them (and spend
// most of each run in the parser's instrumentation).
#include <boost/json/src.hpp>
