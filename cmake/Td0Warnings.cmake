# One warning set for every target of the project.
function(td0_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wconversion
                         -Wno-sign-conversion)
endfunction()
