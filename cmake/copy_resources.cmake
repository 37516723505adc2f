# Copies the shipped Resources folder to another place.
#   cmake -DFROM=<shipped Resources> -DTO=<copy> [-DKEEP_USER_FILES=ON] -P copy_resources.cmake
# Every file of FROM is copied when it differs from the copy's. With
# KEEP_USER_FILES, settings.json and user_settings.json are only seeded: one
# already in TO is what a user saved there and stays as it is.
cmake_minimum_required(VERSION 3.25)
if(NOT FROM OR NOT TO)
  message(FATAL_ERROR "copy_resources.cmake needs -DFROM=<folder> and -DTO=<folder>")
endif()
set(user_files settings.json user_settings.json)
file(GLOB_RECURSE files RELATIVE ${FROM} ${FROM}/*)
foreach(file ${files})
  if(KEEP_USER_FILES AND file IN_LIST user_files AND EXISTS ${TO}/${file})
    continue()
  endif()
  get_filename_component(folder ${TO}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${FROM}/${file} ${TO}/${file} ONLY_IF_DIFFERENT)
endforeach()
