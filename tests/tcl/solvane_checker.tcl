# Runs a Solvane database script in a safe interpreter that knows only the
# database editor's commands the script uses (emulated here from the record
# texts) and the few Tcl built-ins of the wrapper and the tail. It fails on
# any record that does not follow the record texts, and prints the resulting
# database in a canonical, sorted form.
#
#   tclsh solvane_checker.tcl ?-existing NAME,NAME,...? SCRIPT
#
# Output, one object per line, sorted by name, each line a Tcl list:
#   NAME KIND FIELDS ATTRIBUTES
# FIELDS is the object's key/value list in a fixed order with numbers in
# Tcl's canonical form; ATTRIBUTES is the key/value list sorted by key, each
# value with every byte below 0x20, from 0x7F up, and the backslash written
# as \xHH. On failure: a message naming the line and the record on standard
# error, exit status 1; bad usage: exit status 2.

# --- the database -------------------------------------------------------------

# name -> {kind fields}; attributes apart: name -> dict.
array set objects {}
array set attributes {}
set violations {}

proc violation {message} {
    lappend ::violations $message
    return -code error $message
}

# Database names hold only the bytes a sanitised name may hold; hole
# primitives are named "hole.N " with their blank.
proc check_name {name what} {
    if {[regexp {^[!#%-.0-:<-Z^-z|~]+$} $name] || [regexp {^hole\.[0-9]+ $} $name]} {
        return $name
    }
    violation "$what \"$name\" is not one word of a database name"
}

proc real {value what} {
    if {![regexp {^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$} $value]} {
        violation "$what: \"$value\" is not a real number"
    }
    return [expr {double($value)}]
}

proc integer {value what} {
    if {![regexp {^-?[0-9]+$} $value]} {
        violation "$what: \"$value\" is not an integer"
    }
    return [expr {$value}]
}

proc as_list {value what} {
    if {[catch {llength $value}]} {
        violation "$what is not a list: \"$value\""
    }
    return $value
}

proc reals {value count what} {
    as_list $value $what
    if {[llength $value] != $count} {
        violation "$what needs $count reals, has \"$value\""
    }
    set out {}
    foreach v $value { lappend out [real $v $what] }
    return $out
}

# Solids hold millions of numbers, so the two list checks below test their
# elements inline rather than through real and integer.
proc vector_list {value what} {
    as_list $value $what
    set out {}
    foreach v $value {
        if {[catch {llength $v} n] || $n != 3} {
            violation "$what element needs 3 reals, has \"$v\""
        }
        lassign $v x y z
        foreach c [list $x $y $z] {
            if {![regexp {^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$} $c]} {
                violation "$what element: \"$c\" is not a real number"
            }
        }
        lappend out [list [expr {double($x)}] [expr {double($y)}] [expr {double($z)}]]
    }
    return $out
}

proc index_triples {value limit what} {
    as_list $value $what
    foreach t $value {
        if {[catch {llength $t} n] || $n != 3} {
            violation "$what element \"$t\" is not three indices"
        }
        foreach i $t {
            if {![regexp {^-?[0-9]+$} $i]} { violation "$what index: \"$i\" is not an integer" }
            if {$i < 0 || $i >= $limit} {
                violation "$what index $i out of range (0..[expr {$limit - 1}])"
            }
        }
    }
    return [lmap t $value { list {*}$t }]
}

# Splits "key value key value ..." into a dict of the allowed keys, refusing
# unknown and repeated keys. A last key without a value is given "" when it is
# in `may_end_bare` (an assembly without members ends its line after "tree").
proc key_values {words allowed what {may_end_bare {}}} {
    set result [dict create]
    set n [llength $words]
    for {set i 0} {$i < $n} {incr i 2} {
        set key [lindex $words $i]
        if {$key ni $allowed} { violation "$what: unknown key \"$key\"" }
        if {[dict exists $result $key]} { violation "$what: key \"$key\" given twice" }
        if {$i + 1 == $n} {
            if {$key ni $may_end_bare} { violation "$what: key \"$key\" has no value" }
            dict set result $key ""
        } else {
            dict set result $key [lindex $words [expr {$i + 1}]]
        }
    }
    return $result
}

proc require_keys {values keys what} {
    foreach key $keys {
        if {![dict exists $values $key]} { violation "$what: key \"$key\" missing" }
    }
}

# --- object kinds -------------------------------------------------------------

proc bot_fields {words} {
    set v [key_values $words {mode orient V F flags N fn} "bot"]
    require_keys $v {mode orient V F} "bot"
    if {[dict get $v mode] ni {volume surface plate}} {
        violation "bot: mode \"[dict get $v mode]\""
    }
    if {[dict get $v orient] ni {no rh lh}} {
        violation "bot: orient \"[dict get $v orient]\""
    }
    set points [vector_list [dict get $v V] "bot V"]
    set faces [index_triples [dict get $v F] [llength $points] "bot F"]
    set fields [list mode [dict get $v mode] orient [dict get $v orient] V $points F $faces]
    set with_normals [expr {[dict exists $v N] || [dict exists $v fn] || [dict exists $v flags]}]
    if {$with_normals} {
        foreach key {flags N fn} {
            if {![dict exists $v $key]} { violation "bot: normals without \"$key\"" }
        }
        set flags [as_list [dict get $v flags] "bot flags"]
        foreach flag $flags {
            if {$flag ni {has_normals use_normals}} { violation "bot: unknown flag \"$flag\"" }
        }
        if {"has_normals" ni $flags} { violation "bot: N without the flag has_normals" }
        set normals [vector_list [dict get $v N] "bot N"]
        set normal_faces [index_triples [dict get $v fn] [llength $normals] "bot fn"]
        if {[llength $normal_faces] != [llength $faces]} {
            violation "bot: fn has [llength $normal_faces] triples, F has [llength $faces]"
        }
        lappend fields flags [lsort $flags] N $normals fn $normal_faces
    }
    return $fields
}

proc tgc_fields {words} {
    set v [key_values $words {V H A B C D} "tgc"]
    require_keys $v {V H A B C D} "tgc"
    set fields {}
    foreach key {V H A B C D} { lappend fields $key [reals [dict get $v $key] 3 "tgc $key"] }
    return $fields
}

proc tree_node {node} {
    as_list $node "tree node"
    set op [lindex $node 0]
    switch -- $op {
        l {
            if {[llength $node] == 2} {
                return [list l [check_name [lindex $node 1] "tree leaf"]]
            }
            if {[llength $node] == 3} {
                return [list l [check_name [lindex $node 1] "tree leaf"] \
                            [reals [lindex $node 2] 16 "leaf matrix"]]
            }
        }
        u - - {
            if {[llength $node] == 3} {
                return [list $op [tree_node [lindex $node 1]] [tree_node [lindex $node 2]]]
            }
        }
    }
    violation "malformed tree node \"$node\""
}

proc tree_text {tree} {
    if {[string trim $tree] eq ""} { return "" }
    return [tree_node $tree]
}

proc shader_text {shader} {
    as_list $shader "shader"
    if {[llength $shader] != 2 || [lindex $shader 0] ne "plastic"} {
        violation "shader \"$shader\" is not plastic and its parameters"
    }
    set p [key_values [as_list [lindex $shader 1] "shader parameters"] {tr sh di sp} "shader"]
    set out {}
    foreach key {tr sh di sp} {
        if {![dict exists $p $key]} continue
        if {$key eq "sh"} {
            lappend out sh [integer [dict get $p sh] "shader sh"]
        } else {
            lappend out $key [real [dict get $p $key] "shader $key"]
        }
    }
    return [list plastic $out]
}

proc comb_fields {words} {
    if {[lindex $words 0] ne "region" || [lindex $words 1] ni {yes no}} {
        violation "comb: \"region yes\" or \"region no\" must come first"
    }
    set region [lindex $words 1]
    set rest [lrange $words 2 end]
    if {$region eq "no"} {
        set v [key_values $rest {tree} "comb" {tree}]
        require_keys $v {tree} "comb"
        return [list region no tree [tree_text [dict get $v tree]]]
    }
    set v [key_values $rest {id los TARNmater rgb shader tree} "region"]
    require_keys $v {id los TARNmater tree} "region"
    set fields [list region yes]
    foreach key {id los TARNmater} {
        lappend fields $key [integer [dict get $v $key] "region $key"]
    }
    if {[dict exists $v rgb]} {
        set rgb [as_list [dict get $v rgb] "region rgb"]
        if {[llength $rgb] != 3} { violation "region rgb \"$rgb\" is not three integers" }
        foreach c $rgb {
            integer $c "region rgb"
            if {$c < 0 || $c > 255} { violation "region rgb component $c outside 0-255" }
        }
        lappend fields rgb $rgb
    }
    if {[dict exists $v shader]} {
        lappend fields shader [shader_text [dict get $v shader]]
    }
    lappend fields tree [tree_text [dict get $v tree]]
    return $fields
}

# --- tree walks -----------------------------------------------------------------

proc tree_leaves {tree} {
    if {$tree eq ""} { return {} }
    if {[lindex $tree 0] eq "l"} { return [list [lindex $tree 1]] }
    return [concat [tree_leaves [lindex $tree 1]] [tree_leaves [lindex $tree 2]]]
}

# The tree without the leaves named `name`; a subtraction whose base goes
# goes with it, any other node collapses into the side that stays.
proc tree_without {tree name} {
    if {$tree eq ""} { return "" }
    set op [lindex $tree 0]
    if {$op eq "l"} {
        return [expr {[lindex $tree 1] eq $name ? "" : $tree}]
    }
    set left [tree_without [lindex $tree 1] $name]
    set right [tree_without [lindex $tree 2] $name]
    if {$left eq ""} { return [expr {$op eq "-" ? "" : $right}] }
    if {$right eq ""} { return $left }
    return [list $op $left $right]
}

proc comb_tree {name} {
    lassign $::objects($name) kind fields
    if {$kind ne "comb"} { return "" }
    return [dict get $fields tree]
}

# --- the emulated editor commands ---------------------------------------------

proc db_put {args} {
    if {[llength $args] < 2} { violation "put needs a name and a kind" }
    set name [check_name [lindex $args 0] "put: object name"]
    set kind [lindex $args 1]
    set words [lrange $args 2 end]
    if {[info exists ::objects($name)]} { violation "put: object \"$name\" exists already" }
    switch -- $kind {
        bot { set fields [bot_fields $words] }
        tgc { set fields [tgc_fields $words] }
        comb { set fields [comb_fields $words] }
        default { violation "put: unknown object kind \"$kind\"" }
    }
    set ::objects($name) [list $kind $fields]
    set ::attributes($name) [dict create]
    return
}

proc db_get {args} {
    if {[llength $args] != 1} { violation "get needs one object name" }
    set name [lindex $args 0]
    if {![info exists ::objects($name)]} {
        return -code error "$name: no such object"
    }
    lassign $::objects($name) kind fields
    return [list $kind {*}$fields]
}

proc db_attr {args} {
    if {[lindex $args 0] ne "set" || [llength $args] != 4} {
        violation "attr: only \"attr set OBJECT KEY VALUE\" is known"
    }
    lassign $args - object key value
    check_name $object "attr set: object"
    if {![regexp {^[A-Za-z_][A-Za-z0-9_]*$} $key]} { violation "attr set: key \"$key\"" }
    if {![info exists ::objects($object)]} {
        violation "attr set on the missing object \"$object\""
    }
    dict set ::attributes($object) $key $value
    return
}

proc db_dbfind {args} {
    if {[llength $args] == 0} { violation "dbfind needs a name" }
    foreach name $args { check_name $name "dbfind" }
    set found {}
    foreach comb [lsort [array names ::objects]] {
        foreach leaf [tree_leaves [comb_tree $comb]] {
            if {$leaf in $args} {
                lappend found $comb
                break
            }
        }
    }
    return $found
}

proc db_rm {args} {
    if {[llength $args] != 2} { violation "rm needs a combination and a member" }
    lassign $args comb name
    check_name $comb "rm: combination"
    check_name $name "rm: member"
    if {![info exists ::objects($comb)]} { return -code error "$comb: no such object" }
    lassign $::objects($comb) kind fields
    if {$kind ne "comb"} { return -code error "$comb is not a combination" }
    set tree [dict get $fields tree]
    if {$name ni [tree_leaves $tree]} { return -code error "$name is not a member of $comb" }
    dict set fields tree [tree_without $tree $name]
    set ::objects($comb) [list $kind $fields]
    return
}

# --- running the script -----------------------------------------------------------

proc fail {message} {
    puts stderr $message
    exit 1
}

proc record_excerpt {chunk} {
    set text [string trimright $chunk "\n"]
    if {[string length $text] > 160} { set text "[string range $text 0 159]..." }
    return $text
}

proc make_interpreter {} {
    set db [interp create -safe]
    set kept {set if catch while incr break foreach}
    foreach command [$db eval {info commands}] {
        if {$command ni $kept} { $db hide $command }
    }
    foreach command {put get attr dbfind rm} {
        $db alias $command db_$command
    }
    return $db
}

proc run_script {db script} {
    if {$script ne "" && [string index $script end] ne "\n"} {
        fail "the script does not end with a line feed"
    }
    set chunk ""
    set line_number 0
    set start 1
    foreach line [split [string range $script 0 end-1] "\n"] {
        incr line_number
        if {$chunk eq ""} { set start $line_number }
        append chunk $line "\n"
        if {![info complete $chunk]} continue
        set ::violations {}
        set failed [catch {$db eval $chunk} message]
        if {[llength $::violations] != 0} {
            set message [lindex $::violations 0]
            set failed 1
        }
        if {$failed} {
            fail "line $start: $message\n  in: [record_excerpt $chunk]"
        }
        set chunk ""
    }
    if {$chunk ne ""} { fail "line $start: incomplete command\n  in: [record_excerpt $chunk]" }
}

proc check_final_leaves {} {
    foreach name [lsort [array names ::objects]] {
        foreach leaf [tree_leaves [comb_tree $name]] {
            if {![info exists ::objects($leaf)]} {
                fail "at the end of the script: \"$name\" has the member \"$leaf\", which names no object"
            }
        }
    }
}

proc escaped {text} {
    set out ""
    foreach ch [split $text ""] {
        scan $ch %c code
        if {$code < 0x20 || $code >= 0x7f || $ch eq "\\"} {
            append out [format "\\x%02x" $code]
        } else {
            append out $ch
        }
    }
    return $out
}

proc print_database {} {
    fconfigure stdout -translation lf -encoding iso8859-1
    foreach name [lsort [array names ::objects]] {
        lassign $::objects($name) kind fields
        set attrs {}
        foreach key [lsort [dict keys $::attributes($name)]] {
            lappend attrs $key [escaped [dict get $::attributes($name) $key]]
        }
        puts [list $name $kind $fields $attrs]
    }
}

proc main {argv} {
    set existing {}
    set script_path ""
    while {[llength $argv] > 0} {
        set argv [lassign $argv arg]
        if {$arg eq "-existing"} {
            if {[llength $argv] == 0} { puts stderr "-existing needs a list"; exit 2 }
            set argv [lassign $argv names]
            set existing [split $names ","]
        } elseif {$script_path eq ""} {
            set script_path $arg
        } else {
            puts stderr "usage: solvane_checker.tcl ?-existing NAME,...? SCRIPT"
            exit 2
        }
    }
    if {$script_path eq ""} {
        puts stderr "usage: solvane_checker.tcl ?-existing NAME,...? SCRIPT"
        exit 2
    }
    foreach name $existing {
        if {$name eq ""} continue
        set ::objects($name) [list comb [list region no tree ""]]
        set ::attributes($name) [dict create]
    }
    # Bytes as they stand: each byte of the script is one character.
    set file [open $script_path rb]
    set script [read $file]
    close $file
    run_script [make_interpreter] $script
    check_final_leaves
    print_database
}

main $argv
