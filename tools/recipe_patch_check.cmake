# Runs recipe_patch on a small recipe and on a misspelt one.
#   cmake -DTOOL=<recipe_patch> -DWORK=<folder> -P recipe_patch_check.cmake
cmake_minimum_required(VERSION 3.20)

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/recipe.json
     "{\"oscs\":[{\"kind\":0,\"source\":\"wt:451\",\"level\":0.7}],\"dfilter_kind\":\"lpFat24\",\"cutoff\":40,\"base_level\":64}")
execute_process(COMMAND ${TOOL} ${WORK}/recipe.json RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "\"wtName\":\"SAW\".*\"kind\":\"lpFat24\",\"morphDrive\":0.0,\"cutoff\":40.0,")
  message(FATAL_ERROR "recipe_patch: exit ${code}\n${out}${err}")
endif()

file(WRITE ${WORK}/bad.json "{\"cuttoff\":40}")
execute_process(COMMAND ${TOOL} ${WORK}/bad.json RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0 OR NOT err MATCHES "unknown field \"cuttoff\"")
  message(FATAL_ERROR "recipe_patch on a misspelt field: exit ${code}\n${err}")
endif()
