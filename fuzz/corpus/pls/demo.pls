[playlist]
NumberOfEntries=1
File1=http://127.0.0.1:18931/stream/101
Title1=Radio Café Jazz
Length1=-1
Version=2
