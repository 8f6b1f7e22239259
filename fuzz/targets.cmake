# The fuzz targets and the sources each one compiles, read by both builds that make
# them: fuzz/CMakeLists.txt (clang and libFuzzer, scripts/fuzz) and the normal build,
# which links each target with a replay main and runs it over its seed corpus as a
# test (tests/CMakeLists.txt). A source a target comes to need is added here once, and
# a target that no longer links fails the normal build as well.
#
# Target NAME: fuzz/NAME_fuzz.cpp, seed corpus fuzz/corpus/NAME/, sources
# GLB_FUZZ_NAME_SOURCES (paths from the top of the tree).
set(GLB_FUZZ_TARGETS quote_reply broker_page import_line symbol_line options_page)

# The quote reply readers of the polling plugin.
set(GLB_FUZZ_quote_reply_SOURCES
    pollwright/basQuoteLine.cpp platform/Format.cpp platform/Clock.cpp)
# The broker side of the realtime component: the broker file reader and the quote
# page reading.
set(GLB_FUZZ_broker_page_SOURCES
    tradelatch/BrokerConfig.cpp tradelatch/QuoteParse.cpp platform/Format.cpp platform/Clock.cpp)
# The end-of-day import's lines: the line reader, the byte-order mark, one line's
# fields, dates and numbers, the header and the preview (and the symbol's check, which
# the symbol lists share).
set(GLB_FUZZ_import_line_SOURCES
    ravenmark/marketdata/fncImportLines.cpp ravenmark/marketdata/fncTextLines.cpp
    ravenmark/marketdata/fncSymbolLine.cpp platform/Codepage.cpp platform/Format.cpp platform/Clock.cpp)
# A line of a market symbol list in every layout, and a list read line by line.
set(GLB_FUZZ_symbol_line_SOURCES
    ravenmark/marketdata/fncSymbolLine.cpp ravenmark/marketdata/fncTextLines.cpp platform/Codepage.cpp)

# The options window's page: the service's table read into the tree, and the sheets
# the window is handed, as bytes and read back (GLB_FUZZ_NAME_LIBS: what a target
# links besides Qt6::Core).
set(GLB_FUZZ_options_page_SOURCES ravenmark/analysis/fncOptionsTree.cpp ravenmark/analysis/fncOptionsSheets.cpp)
set(GLB_FUZZ_options_page_LIBS LibXml2::LibXml2)

# The sources of target NAME with their full paths, into OUT.
function(glb_fuzz_sources name top out)
  set(_files ${top}/fuzz/${name}_fuzz.cpp)
  foreach(_src ${GLB_FUZZ_${name}_SOURCES})
    list(APPEND _files ${top}/${_src})
  endforeach()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
