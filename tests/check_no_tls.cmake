# The library has no thread-local storage: no thread_local or __thread in its
# sources, and no TLS segment or TLS symbol in the shared object. A
# thread-local block of a loaded library is made by the C library on the
# thread's first touch, which ends the process when that allocation fails.
# The object is also never unloaded (a thread's state is released by a key
# destructor that must stay mapped).
file(GLOB_RECURSE sources ${SRC}/*.cpp ${SRC}/*.h)
foreach(f ${sources})
  file(STRINGS ${f} hits REGEX "thread_local|__thread")
  if(hits)
    message(FATAL_ERROR "thread-local storage in ${f}: ${hits}")
  endif()
endforeach()

execute_process(COMMAND readelf -lW ${LIB} OUTPUT_VARIABLE segments RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -lW failed on ${LIB}")
endif()
if(segments MATCHES "\n *TLS ")
  message(FATAL_ERROR "${LIB} has a TLS segment:\n${segments}")
endif()

execute_process(COMMAND readelf -sW ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -sW failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]* TLS [^\n]*" tls "${symbols}")
if(tls)
  message(FATAL_ERROR "${LIB} has TLS symbols: ${tls}")
endif()

execute_process(COMMAND readelf -dW ${LIB} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT dynamic MATCHES "NODELETE")
  message(FATAL_ERROR "${LIB} is not marked NODELETE:\n${dynamic}")
endif()
