# Stages one file of the installation folder that a person may change (services.ini,
# a broker or quote-source file), as a package manager does its configuration files:
# the build's copy (SRC) goes to the installation (DST) only when DST is missing or is
# still what the build staged there last (a copy of which is kept in STAMP). A DST
# changed since (the demo's loopback addresses, written into the folder of a copy
# that may be running) is kept as it is; the build's copy stays at SRC.
#   cmake -DSRC=... -DDST=... -DSTAMP=... -P stage-config.cmake
get_filename_component(_dir "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
set(_stage FALSE)
if(NOT EXISTS "${DST}")
  set(_stage TRUE)
else()
  file(SHA256 "${DST}" _now)
  file(SHA256 "${SRC}" _new)
  set(_last "")
  if(EXISTS "${STAMP}")
    file(SHA256 "${STAMP}" _last)
  endif()
  if(_now STREQUAL _new)
    # Already the build's: only the record is brought up to date.
    if(NOT _last STREQUAL _new)
      file(COPY_FILE "${SRC}" "${STAMP}")
    endif()
  elseif(_now STREQUAL _last)
    set(_stage TRUE)
  else()
    message(STATUS "Kept ${DST}: changed since the build staged it (the build's own is ${SRC})")
  endif()
endif()
if(_stage)
  get_filename_component(_dst_dir "${DST}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dst_dir}")
  file(COPY_FILE "${SRC}" "${DST}")
  file(COPY_FILE "${SRC}" "${STAMP}")
endif()
