# cmake -DINPUT=file -DOUTPUT=file -P embed_text.cmake: writes INPUT as a sequence of C++ raw string
# literals (pieces of at most 8000 bytes, which concatenate into one string).
file(READ ${INPUT} text)
string(LENGTH "${text}" length)
set(out "")
set(offset 0)
while(offset LESS length)
  string(SUBSTRING "${text}" ${offset} 8000 piece)
  string(APPEND out "R\"lua_text(${piece})lua_text\"\n")
  math(EXPR offset "${offset} + 8000")
endwhile()
file(WRITE ${OUTPUT} "${out}")
