# Links with mold, or else lld, when the machine has one: the test programs
# are many, and GNU ld spends most of a rebuild's link time on them.
# -DQUORVAMEL_LINKER=bfd keeps the default linker.
if(NOT DEFINED QUORVAMEL_LINKER)
  find_program(QUORVAMEL_MOLD mold)
  find_program(QUORVAMEL_LLD ld.lld)
  if(QUORVAMEL_MOLD)
    set(QUORVAMEL_LINKER mold)
  elseif(QUORVAMEL_LLD)
    set(QUORVAMEL_LINKER lld)
  else()
    set(QUORVAMEL_LINKER bfd)
  endif()
endif()
if(NOT QUORVAMEL_LINKER STREQUAL "bfd")
  add_link_options(-fuse-ld=${QUORVAMEL_LINKER})
endif()
message(STATUS "Linker: ${QUORVAMEL_LINKER}")
