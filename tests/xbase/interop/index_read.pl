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
use strict;
use warnings;
use XBase;
use XBase::Index;

my ($mode, @args) = @ARGV;
binmode STDOUT;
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
} else {
    die "usage: index_read.pl keys|hexkeys|walk ...\n";
}
