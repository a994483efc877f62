# Renders through the render_patch tool and checks what it wrote: the frame count and
# sample format of both WAV kinds, the drum box transport, and a failing patch file.
#   cmake -DTOOL=<render_patch> -DWORK=<folder> -DPATCH=<initial patch file> -P render_patch_check.cmake
cmake_minimum_required(VERSION 3.20)

function(render expect_code out_var)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL expect_code)
    message(FATAL_ERROR "render_patch ${ARGN}: exit ${code}, expected ${expect_code}\n${out}${err}")
  endif()
  set(${out_var} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_size file bytes)
  file(SIZE ${file} size)
  if(NOT size EQUAL bytes)
    message(FATAL_ERROR "${file}: ${size} bytes, expected ${bytes}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/plain.json "{\"level\":64.0}")
file(WRITE ${WORK}/drums.json "{\"fx\":{\"drumboxEnabled\":true},\"level\":0.0}")

# 0.5 s of note and 0.25 s of tail at 22050 Hz: 16538 frames (rounded to the nearest).
render(0 out --patch ${WORK}/plain.json --rate 22050 --tail 0.25 --out ${WORK}/a.wav 60,0.8,0,0.5)
expect_size(${WORK}/a.wav 66196)  # 44 + 16538 * 4
if(out MATCHES "peak 0\\.0000")
  message(FATAL_ERROR "the note is silent: ${out}")
endif()
render(0 out --patch ${WORK}/plain.json --rate 22050 --tail 0.25 --float --out ${WORK}/f.wav 60,0.8,0,0.5)
expect_size(${WORK}/f.wav 132362)  # 58 + 16538 * 8
file(READ ${WORK}/f.wav head LIMIT 22 HEX)
if(NOT head MATCHES "^52494646.*57415645666d7420120000000300")
  message(FATAL_ERROR "not a float WAV header: ${head}")
endif()

# A silent patch with the drum box on: heard only once its transport starts or a fill-in
# plays.
render(0 still --patch ${WORK}/drums.json --out ${WORK}/d0.wav 60,0.8,0,1)
render(0 playing --patch ${WORK}/drums.json --drums-start 0 --out ${WORK}/d1.wav 60,0.8,0,1)
render(0 fill --patch ${WORK}/drums.json --fill 2@0.25 --out ${WORK}/d2.wav 60,0.8,0,1)
if(NOT still MATCHES "peak 0\\.0000" OR playing MATCHES "peak 0\\.0000" OR fill MATCHES "peak 0\\.0000")
  message(FATAL_ERROR "drum box transport: stopped '${still}', started '${playing}', fill-in '${fill}'")
endif()

# A wavetable source plays its table, not the saw that stands in when none is loaded.
# The initial patch, whose oscillator 1 plays a saw, and the same with a wavetable there.
file(READ ${PATCH} saw_patch)
string(REPLACE "\"oscs\":[{\"source\":\"saw\"" "\"oscs\":[{\"source\":\"wt:0\"" wt_patch "${saw_patch}")
if(wt_patch STREQUAL saw_patch)
  message(FATAL_ERROR "the initial patch's first oscillator is not a saw")
endif()
file(WRITE ${WORK}/saw.json "${saw_patch}")
file(WRITE ${WORK}/wt.json "${wt_patch}")
render(0 wt --patch ${WORK}/wt.json --tail 0.1 --out ${WORK}/wt.wav 60,0.8,0,0.3)
render(0 saw --patch ${WORK}/saw.json --tail 0.1 --out ${WORK}/saw.wav 60,0.8,0,0.3)
file(SHA256 ${WORK}/wt.wav wt_hash)
file(SHA256 ${WORK}/saw.wav saw_hash)
if(wt_hash STREQUAL saw_hash OR wt MATCHES "peak 0\\.0000")
  message(FATAL_ERROR "the wavetable patch plays the saw fallback: ${wt}")
endif()

render(1 out --patch ${WORK}/missing.json --out ${WORK}/m.wav)
render(2 out --rate 100 --out ${WORK}/m.wav)
