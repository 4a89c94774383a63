# Our own code compiles with these warnings; generated code does not use them.
function(app_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
