#!/usr/bin/perl
# Reads an index file of ours through Debian's XBase::Index, or walks a table
# in an index's order through XBase's prepare_select_with_index.
#
#   index_read.pl keys <index file> <tag or -> <C|N>
#       one line per key in index order: record number, tab, key
#   index_read.pl hexkeys <index file> <tag or -> <C|N>
#       the same with the key's bytes in hex (for binary keys)
#   index_read.pl walk <table> <index file> <tag or -> <C|N>
#       one line per record fetched, in the order fetched: its number
#   index_read.pl batch
#       many of the above in one run: one a line on standard input, its
#       words separated by tabs; each one's output follows a line "## <n>"
#       (n counting from 1), or is the line "## <n> error <text>"
use strict;
use warnings;
use XBase;
use XBase::Index;

sub run {
    my ($mode, @args) = @_;
    if ($mode eq 'keys' || $mode eq 'hexkeys') {
        my ($file, $tag, $type) = @args;
        my $index = XBase::Index->new($file, type => $type, ($tag ne '-' ? (tag => $tag) : ()))
            or die "cannot open $file: " . (XBase::Index->errstr // '?') . "\n";
        $index->prepare_select;
        while (my ($key, $recno) = $index->fetch) {
            print "$recno\t", ($mode eq 'hexkeys' ? unpack('H*', $key) : $key), "\n";
        }
    } elsif ($mode eq 'walk') {
        my ($table, $file, $tag, $type) = @args;
        my $t = XBase->new($table) or die "cannot open $table: " . XBase->errstr . "\n";
        my $cursor = $t->prepare_select_with_index($tag ne '-' ? [$file, $tag, $type] : $file)
            or die "cannot walk $table by $file: " . $t->errstr . "\n";
        while (my @fields = $cursor->fetch) {
            print $cursor->last_fetched + 1, "\n";
        }
        $t->close;
    } else {
        die "usage: index_read.pl keys|hexkeys|walk|batch ...\n";
    }
}

my ($mode, @args) = @ARGV;
binmode STDOUT;
if ($mode eq 'batch') {
    my $n = 0;
    while (my $line = <STDIN>) {
        chomp $line;
        ++$n;
        # Printed into a buffer first: a job that fails half-way prints only its error.
        my $out = '';
        open(my $buffer, '>', \$out) or die;
        binmode $buffer;
        my $previous = select $buffer;
        my $ok = eval { run(split /\t/, $line); 1 };
        select $previous;
        close $buffer;
        if ($ok) {
            print "## $n\n", $out;
        } else {
            my $error = $@;
            $error =~ s/\s+$//;
            $error =~ s/\n/ /g;
            print "## $n error $error\n";
        }
    }
} else {
    run($mode, @args);
}
