put {s.bracket} bot mode volume orient no V {  {0.000000000000e+00 0.000000000000e+00 0.000000000000e+00} {1.000000000000e+01 0.000000000000e+00 0.000000000000e+00} {0.000000000000e+00 1.000000000000e+01 0.000000000000e+00} } F { {2 1 0} } flags { has_normals use_normals } N { {0.000000000000e+00 0.000000000000e+00 1.000000000000e+00} } fn { {0 0 0} }
attr set {s.bracket} Vedo_Name {BRACKET}
put {hole.1 } tgc V {2 2 0} H {0 0 20} A {0 3 -0} B {3 -0 0} C {0 3 -0} D {3 -0 0}
put {bracket} comb region yes id 1 los 100 TARNmater 1 tree {- { l {s.bracket} } {l {hole.1 }}}
attr set {bracket} Vedo_Name {BRACKET}
attr set {bracket} material_name {STEEL}
attr set {bracket} density 7.85e-09
put {top.c} comb region no tree {u {l {bracket}} {l {bracket} { 1.000000000000e+00 0.000000000000e+00 0.000000000000e+00 2.500000000000e+01 0.000000000000e+00 1.000000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00}}} 
attr set {top.c} Vedo_Name {TOP}
set topname "top"
if { ! [catch {get $topname} ret] } {
  set num 0
  while { $num < 1000 } {
    set topname "top.$num"
    if { [catch {get $topname} ret ] } {
      break
    }
    incr num
  }
}
if { [catch {get $topname} ret] } {
  put $topname comb region no tree {l top.c {0 0 1 0 1 0 0 0 0 1 0 0 0 0 0 1}}
}
