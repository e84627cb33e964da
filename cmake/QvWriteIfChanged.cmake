# qv_write_if_changed(PATH TEXT): writes TEXT to PATH only when the file does not already hold it,
# so generated sources keep their time stamps and dependents are not rebuilt for nothing.
function(qv_write_if_changed path text)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()
