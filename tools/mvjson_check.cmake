# Runs mvjson on a whole patch and on one text of every other record it knows, from the
# text and from a parsed value, and checks the compact forms it prints.
#   cmake -DTOOL=<mvjson> -DWORK=<folder> -DPATCH=<init_patch.json> -P mvjson_check.cmake
cmake_minimum_required(VERSION 3.20)

file(MAKE_DIRECTORY ${WORK})

function(check record text expected)
  file(WRITE ${WORK}/in.json "${text}")
  foreach(form "" "--from-value")
    execute_process(COMMAND ${TOOL} ${record} ${WORK}/in.json ${form} RESULT_VARIABLE code OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    string(STRIP "${out}" out)
    if(NOT code EQUAL 0 OR NOT out MATCHES "${expected}")
      message(FATAL_ERROR "mvjson ${record} ${form} on ${text}: exit ${code}\n${out}${err}\nexpected ${expected}")
    endif()
  endforeach()
endfunction()

# The initial patch reads and is written back byte for byte.
file(READ ${PATCH} patch)
string(STRIP "${patch}" patch)
execute_process(COMMAND ${TOOL} patch ${PATCH} RESULT_VARIABLE code OUTPUT_VARIABLE out)
string(STRIP "${out}" out)
if(NOT code EQUAL 0 OR NOT out STREQUAL patch)
  message(FATAL_ERROR "mvjson patch: exit ${code}, the text differs from ${PATCH}")
endif()

check(patch "{\"level\":1}" "^{\"mods\":.*\"level\":1.0,")
check(mod "[\"env2\",\"cutoff\",4]" "^{\"source\":\"env2\",\"dest\":\"cutoff\",\"amount\":4.0}$")
check(mods "[]" "^\\[\\]$")
check(osc "{\"source\":\"saw\",\"octave\":1,\"tune\":0,\"ratio\":1,\"level\":1}" "^{\"source\":\"saw\",\"wtName\":\"\",\"octave\":1,")
check(oscs "[[\"sine\",\"\",0,0,1,1]]" "^\\[{\"source\":\"sine\",")
check(noise "{\"kind\":\"pink\"}" "^{\"on\":false,\"kind\":\"pink\",")
check(noises "[]" "^\\[\\]$")
check(env "{\"attack\":0.5}" "\"attack\":0.5,")
check(lfo "[2,\"Square\",\"cutoff\",8]" "^{\"rate\":2.0,\"wave\":\"Square\",\"dest\":\"cutoff\",\"amount\":8.0,")
check(lfos "[]" "^\\[\\]$")
check(dfilter "[\"lpStn12\",0,100,0,0,0,0,64,\"pre\"]" "\"cutoff\":100.0,")
check(afilter "[\"mini\",16,128,0,0,0,100]" "^{\"model\":\"mini\",")
check(vca "[100,128,128,0,0,0]" "^{\"oscsLevel\":100.0,\"vcaLevel\":128.0,")
check(particle "{\"on\":true}" "^{\"on\":true,\"mix\":")
check(arp "[true,false,10,\"up\",1,75,\"up\",0,90,50,0,0]" "^{\"enabled\":true,.*\"tempo\":90.0,")
check(fx "{\"chorusOn\":true}" "\"chorusOn\":true,")
check(seq "{\"swing\":60}" "\"swing\":60.0,")
