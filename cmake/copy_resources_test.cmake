# A rebuild keeps what a user saved beside the host: the copy step seeds the
# two settings files, refreshes everything else, and never replaces a saved
# settings file.
#   cmake -DSCRIPT=<copy_resources.cmake> -DFROM=<shipped Resources> -DWORK=<scratch folder> -P ...
cmake_minimum_required(VERSION 3.25)
set(to ${WORK}/Resources)
file(REMOVE_RECURSE ${WORK})

function(copy_step)
  execute_process(COMMAND ${CMAKE_COMMAND} -DFROM=${FROM} -DTO=${to} -DKEEP_USER_FILES=ON
                          -P ${SCRIPT} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the copy step failed: ${result}")
  endif()
endfunction()

function(expect_same a b why)
  file(READ ${a} left)
  file(READ ${b} right)
  if(NOT left STREQUAL right)
    message(FATAL_ERROR "${why}: ${a} differs from ${b}")
  endif()
endfunction()

# First build: everything arrives, the settings files included.
copy_step()
file(GLOB_RECURSE shipped RELATIVE ${FROM} ${FROM}/*)
foreach(file ${shipped})
  expect_same(${FROM}/${file} ${to}/${file} "seeded")
endforeach()

# A user saves both files; a shipped file is damaged and one goes missing.
set(saved_user "{\"show_keyboard\":false}")
set(saved_settings "{\"keyboardIndex\":0,\"trackerId\":\"LHR-SAVED\"}")
file(WRITE ${to}/user_settings.json "${saved_user}")
file(WRITE ${to}/settings.json "${saved_settings}")
file(GLOB shaders RELATIVE ${FROM} ${FROM}/shaders/*)
list(GET shaders 0 damaged)
list(GET shaders 1 removed)
file(WRITE ${to}/${damaged} "damaged")
file(REMOVE ${to}/${removed})

# Rebuild: the saved files stay, the shipped ones are whole again.
copy_step()
file(READ ${to}/user_settings.json user_after)
file(READ ${to}/settings.json settings_after)
if(NOT user_after STREQUAL saved_user OR NOT settings_after STREQUAL saved_settings)
  message(FATAL_ERROR "a rebuild replaced the saved settings: ${settings_after} ${user_after}")
endif()
expect_same(${FROM}/${damaged} ${to}/${damaged} "refreshed")
expect_same(${FROM}/${removed} ${to}/${removed} "restored")

# A removed settings file is seeded again.
file(REMOVE ${to}/user_settings.json)
copy_step()
expect_same(${FROM}/user_settings.json ${to}/user_settings.json "seeded again")
file(REMOVE_RECURSE ${WORK})
message(STATUS "saved settings survive a rebuild")
